import { createApp } from 'vue'
import App from './core/App.vue'
import './style.css'
import { startMark } from './core/startMarks'

startMark('app:create')
createApp(App).mount('#app')
startMark('app:mounted')
