import { createApp } from 'vue'
import App from './core/App.vue'
import './style.css'

createApp(App).mount('#app')
